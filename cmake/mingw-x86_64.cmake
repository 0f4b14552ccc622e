set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VEMO_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
