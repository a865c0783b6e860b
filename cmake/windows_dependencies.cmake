# Dependencies of the Windows cross build: Debian's Boost headers used header-only (Boost.JSON
# and Boost.URL compiled in from their src.hpp) and GoogleTest built from /usr/src/googletest.
# Provides the same target names that find_package gives on the host.

# An include folder that holds just a link to /usr/include/boost: the host's /usr/include
# itself must stay out of sight of the cross compiler.
set(boost_include_dir ${PROJECT_BINARY_DIR}/boost-include)
file(MAKE_DIRECTORY ${boost_include_dir})
if(NOT EXISTS ${boost_include_dir}/boost)
  file(CREATE_LINK /usr/include/boost ${boost_include_dir}/boost SYMBOLIC)
endif()

add_library(boost_headers INTERFACE)
target_include_directories(boost_headers SYSTEM INTERFACE ${boost_include_dir})
# Boost.System and the rest are header-only; nothing may ask for a prebuilt Boost library.
# BOOST_SYSTEM_USE_UTF8: system error texts in UTF-8, not the ANSI code page (936 on Chinese
# Windows), in every file that includes Boost, so that one inline definition serves them all.
target_compile_definitions(boost_headers INTERFACE BOOST_ALL_NO_LIB BOOST_SYSTEM_USE_UTF8)
add_library(Boost::headers ALIAS boost_headers)

# Each compiled library gets one translation unit that includes its src.hpp.
foreach(component json url)
  set(source ${PROJECT_BINARY_DIR}/boost_sources/boost_${component}.cpp)
  file(CONFIGURE OUTPUT ${source}
    CONTENT "// Boost.${component} compiled into the program.\n#include <boost/${component}/src.hpp>\n")
  add_library(boost_${component} STATIC ${source})
  target_link_libraries(boost_${component} PUBLIC boost_headers)
  add_library(Boost::${component} ALIAS boost_${component})
endforeach()

if(CLIPBOARD_HOST_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # GoogleTest's own build names its targets GTest::gtest, GTest::gmock and so on.
endif()
