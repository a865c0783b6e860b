# The compiler cache's settings for every build the scripts make; sourced, never run.
# ccache rewrites absolute paths under the folder that holds the source tree into relative ones,
# so that every clone or worktree beside this one hits the same cached objects. Every build
# carries debug information, for which ccache also hashes the working folder unless told not to:
# a clone in another folder (CI's, each time) would then reuse none of the objects.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
