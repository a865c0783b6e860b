# Warning flags and shared definitions for the project's own targets.
add_library(project_options INTERFACE)
target_compile_options(project_options INTERFACE
  "$<$<CXX_COMPILER_ID:MSVC>:/W4;/utf-8;/permissive-;$<$<BOOL:${CLIPBOARD_HOST_WERROR}>:/WX>>"
  "$<$<NOT:$<CXX_COMPILER_ID:MSVC>>:-Wall;-Wextra;$<$<BOOL:${CLIPBOARD_HOST_WERROR}>:-Werror>>"
  # GCC 12 false positives: Asio's coroutine frames pair aligned_new with their own operator
  # delete (mismatched-new-delete), and libstdc++'s inlined string copies (GCC bug 105329).
  $<$<CXX_COMPILER_ID:GNU>:-Wno-mismatched-new-delete -Wno-restrict>)
# Keeps our code off Asio interfaces that are on their way out.
target_compile_definitions(project_options INTERFACE BOOST_ASIO_NO_DEPRECATED)
if(WIN32)
  # Windows 10 is the oldest target; the wide-character API throughout. Error texts of the
  # system in UTF-8, like every other text of the program (the cross build sets this for all
  # of Boost too).
  target_compile_definitions(project_options INTERFACE
    _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE BOOST_SYSTEM_USE_UTF8)
endif()
if(MINGW)
  # Asio chooses between its Windows and POSIX threads, mutexes and events by whether
  # <pthread.h> (which libstdc++ pulls in with winpthreads) came before its own headers, so two
  # files could build the io_context with different layouts and corrupt it. One choice for every
  # file: winpthreads, which std::thread uses anyway.
  target_compile_definitions(project_options INTERFACE BOOST_ASIO_HAS_PTHREADS)
endif()

# clipboard_host_library(name sources...): one static library per subsystem.
function(clipboard_host_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC project_options)
endfunction()
