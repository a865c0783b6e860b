# The local recognizer's files: ONNX Runtime and the PP-OCR models, fetched and checked by
# tools/fetch-ocr-files.sh into one flat folder outside the tree. The build reads ONNX Runtime's C
# API header from there and stages the run-time files into an "ocr" folder beside the executable;
# nothing links to ONNX Runtime.
if(DEFINED ENV{CLIPBOARD_HOST_OCR_CACHE})
  set(clipboard_host_ocr_cache "$ENV{CLIPBOARD_HOST_OCR_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(clipboard_host_ocr_cache "$ENV{XDG_CACHE_HOME}/clipboard-host/ocr")
else()
  set(clipboard_host_ocr_cache "$ENV{HOME}/.cache/clipboard-host/ocr")
endif()
set(CLIPBOARD_HOST_OCR_FILES "${clipboard_host_ocr_cache}/files" CACHE PATH
  "The folder of ONNX Runtime and the recognition models (tools/fetch-ocr-files.sh)")
if(NOT EXISTS "${CLIPBOARD_HOST_OCR_FILES}/onnxruntime_c_api.h")
  message(FATAL_ERROR "No ONNX Runtime files in ${CLIPBOARD_HOST_OCR_FILES}: run "
    "tools/fetch-ocr-files.sh, or set CLIPBOARD_HOST_OCR_FILES to the folder it printed")
endif()

if(WIN32)
  set(CLIPBOARD_HOST_ONNXRUNTIME_LIBRARY onnxruntime.dll)
else()
  set(CLIPBOARD_HOST_ONNXRUNTIME_LIBRARY libonnxruntime.so.1.31.1)
endif()
# What an install folder's "ocr" folder holds.
set(CLIPBOARD_HOST_OCR_RUNTIME_FILES
  ${CLIPBOARD_HOST_ONNXRUNTIME_LIBRARY}
  ch_PP-OCRv4_det_infer.onnx
  ch_PP-OCRv4_rec_infer.onnx
  ppocr_keys_v1.txt
  THIRD-PARTY-NOTICES.txt
  onnxruntime-ThirdPartyNotices.txt)

# The Windows build's SQLite, fetched into the same folder by the same script; the inbox loads it
# from beside the executable (Linux uses Debian's libsqlite3).
if(WIN32)
  set(CLIPBOARD_HOST_SQLITE_DLL "${CLIPBOARD_HOST_OCR_FILES}/e_sqlite3.dll")
  if(NOT EXISTS "${CLIPBOARD_HOST_SQLITE_DLL}")
    message(FATAL_ERROR "No e_sqlite3.dll in ${CLIPBOARD_HOST_OCR_FILES}: run "
      "tools/fetch-ocr-files.sh")
  endif()
endif()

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
