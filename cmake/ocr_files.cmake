# The local recognizer's files: ONNX Runtime and the PP-OCR models, fetched and checked by
# tools/fetch-ocr-files.sh into one flat folder outside the tree. The build reads ONNX Runtime's C
# API header from there and stages the run-time files into an "ocr" folder beside the executable;
# nothing links to ONNX Runtime. Which files these are, and the models' constants, come from
# tools/ocr-files/manifest.json; the engine takes its names and constants from the header
# generated from it here (clipboard-host/recognition/ocr_manifest.hpp, target ch_ocr_manifest).
if(DEFINED ENV{CLIPBOARD_HOST_OCR_CACHE})
  set(clipboard_host_ocr_cache "$ENV{CLIPBOARD_HOST_OCR_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(clipboard_host_ocr_cache "$ENV{XDG_CACHE_HOME}/clipboard-host/ocr")
else()
  set(clipboard_host_ocr_cache "$ENV{HOME}/.cache/clipboard-host/ocr")
endif()
set(CLIPBOARD_HOST_OCR_FILES "${clipboard_host_ocr_cache}/files" CACHE PATH
  "The folder of ONNX Runtime and the recognition models (tools/fetch-ocr-files.sh)")

set(clipboard_host_ocr_manifest ${PROJECT_SOURCE_DIR}/tools/ocr-files/manifest.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${clipboard_host_ocr_manifest})
file(READ ${clipboard_host_ocr_manifest} clipboard_host_ocr_json)

if(WIN32)
  set(clipboard_host_ocr_system windows)
else()
  set(clipboard_host_ocr_system linux)
endif()
# Of the files for this system: CLIPBOARD_HOST_OCR_RUNTIME_FILES, what an install folder's "ocr"
# folder holds; CLIPBOARD_HOST_SQLITE_DLL, the Windows build's SQLite (the inbox loads it from
# beside the executable; Linux uses Debian's libsqlite3); and each role's file name as
# clipboard_host_ocr_<role> for the generated header.
set(CLIPBOARD_HOST_OCR_RUNTIME_FILES)
string(JSON file_count LENGTH "${clipboard_host_ocr_json}" files)
math(EXPR last_file "${file_count} - 1")
foreach(index RANGE ${last_file})
  string(JSON entry GET "${clipboard_host_ocr_json}" files ${index})
  string(JSON name GET "${entry}" name)
  string(JSON role GET "${entry}" role)
  string(JSON stage GET "${entry}" stage)
  string(JSON system ERROR_VARIABLE no_system GET "${entry}" system)
  if(NOT no_system AND NOT system STREQUAL clipboard_host_ocr_system)
    continue()
  endif()
  if(NOT EXISTS "${CLIPBOARD_HOST_OCR_FILES}/${name}")
    message(FATAL_ERROR "No ${name} in ${CLIPBOARD_HOST_OCR_FILES}: run "
      "tools/fetch-ocr-files.sh, or set CLIPBOARD_HOST_OCR_FILES to the folder it printed")
  endif()
  if(stage STREQUAL "ocr")
    list(APPEND CLIPBOARD_HOST_OCR_RUNTIME_FILES ${name})
  elseif(stage STREQUAL "executable" AND role STREQUAL "sqlite_library")
    set(CLIPBOARD_HOST_SQLITE_DLL "${CLIPBOARD_HOST_OCR_FILES}/${name}")
  endif()
  set(clipboard_host_ocr_${role} ${name})
endforeach()
set(CLIPBOARD_HOST_ONNXRUNTIME_LIBRARY ${clipboard_host_ocr_onnxruntime_library})

# A number or a list of numbers of the manifest as C++ float literals, in `out`.
function(clipboard_host_ocr_floats out section key)
  string(JSON type TYPE "${clipboard_host_ocr_json}" ${section} ${key})
  set(values)
  if(type STREQUAL "ARRAY")
    string(JSON count LENGTH "${clipboard_host_ocr_json}" ${section} ${key})
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
      string(JSON value GET "${clipboard_host_ocr_json}" ${section} ${key} ${index})
      list(APPEND values "${value}")
    endforeach()
  else()
    string(JSON value GET "${clipboard_host_ocr_json}" ${section} ${key})
    set(values "${value}")
  endif()
  # A whole number needs its point to be a float literal.
  list(TRANSFORM values REPLACE "^(-?[0-9]+)$" "\\1.0")
  list(TRANSFORM values APPEND "f")
  list(JOIN values ", " joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()
foreach(key mean deviation text_threshold box_threshold)
  clipboard_host_ocr_floats(clipboard_host_ocr_detection_${key} detection ${key})
endforeach()
foreach(key mean deviation min_line_confidence)
  clipboard_host_ocr_floats(clipboard_host_ocr_recognition_${key} recognition ${key})
endforeach()
string(JSON clipboard_host_ocr_detection_unclip_ratio GET "${clipboard_host_ocr_json}"
  detection unclip_ratio)
string(JSON clipboard_host_ocr_detection_side_limit GET "${clipboard_host_ocr_json}"
  detection side_limit)
string(JSON clipboard_host_ocr_recognition_input_height GET "${clipboard_host_ocr_json}"
  recognition input_height)
string(JSON clipboard_host_ocr_recognition_ctc_blank_class GET "${clipboard_host_ocr_json}"
  recognition ctc_blank_class)
string(JSON space_last GET "${clipboard_host_ocr_json}" recognition space_class_last)
if(space_last)
  set(clipboard_host_ocr_recognition_space_class_last true)
else()
  set(clipboard_host_ocr_recognition_space_class_last false)
endif()

set(clipboard_host_ocr_generated ${PROJECT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/cmake/ocr_manifest.hpp.in
  ${clipboard_host_ocr_generated}/clipboard-host/recognition/ocr_manifest.hpp @ONLY)
add_library(ch_ocr_manifest INTERFACE)
target_include_directories(ch_ocr_manifest INTERFACE ${clipboard_host_ocr_generated})

# Copies the run-time files into `folder`/ocr when they change, and on Windows SQLite's library
# into `folder` itself.
function(clipboard_host_stage_ocr_files target folder)
  set(sources)
  foreach(name IN LISTS CLIPBOARD_HOST_OCR_RUNTIME_FILES)
    list(APPEND sources "${CLIPBOARD_HOST_OCR_FILES}/${name}")
  endforeach()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}/ocr
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${sources} ${folder}/ocr/
    VERBATIM)
  if(WIN32)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CLIPBOARD_HOST_SQLITE_DLL} ${folder}/
      VERBATIM)
  endif()
endfunction()
