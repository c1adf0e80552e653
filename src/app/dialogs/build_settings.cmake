# The build settings of the update check, fixed when the program is built:
# the update server's address and public key belong to whoever runs the
# server and stay empty by default, which leaves the check switched off. The
# version text is the one scripts see (OXLE_VERSION_TEXT). The values become
# one record in a source file written into the build folder.
set(OXLE_UPDATE_ADDRESS "" CACHE STRING
  "Base address of the update server: an https:// origin without a trailing /")
set(OXLE_UPDATE_PUBLIC_KEY "" CACHE STRING
  "Ed25519 public key of the update files: 32 bytes as 44 base64 characters")
set(OXLE_PRODUCT_WORD "zenthary" CACHE STRING
  "Lower-case product word sent to the update server and expected in its files")
set(OXLE_DISPLAY_NAME "Oxle Zenthary" CACHE STRING "The product's display name")
foreach(setting OXLE_UPDATE_ADDRESS OXLE_UPDATE_PUBLIC_KEY OXLE_PRODUCT_WORD OXLE_DISPLAY_NAME OXLE_VERSION_TEXT)
  if("${${setting}}" MATCHES "[\"\\\\\n\r]")
    message(FATAL_ERROR "${setting} may hold no quote, backslash or line break")
  endif()
endforeach()
if(NOT OXLE_PRODUCT_WORD MATCHES "^[a-z]+$")
  message(FATAL_ERROR "OXLE_PRODUCT_WORD must be one lower-case word")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.cpp.in ${CMAKE_CURRENT_BINARY_DIR}/build_settings.cpp @ONLY)
target_sources(oxle_app_dialogs PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/build_settings.cpp)
