# Copies the logos from SOURCE into DEST when SOURCE exists; runs on every
# build, so logos added after configuring arrive too.
foreach(name logo.png logo_light.png)
  if(EXISTS "${SOURCE}/${name}")
    file(COPY "${SOURCE}/${name}" DESTINATION "${DEST}")
  endif()
endforeach()
