# The host build of a driver image: the same sources as the firmware build,
# as a shared object that the simulator loads fresh for each scenario. Its
# hardware access operations stay undefined here and bind, at load time, to
# the simulator's (libhostfw).

set(HOST_IMAGE_DIR ${CMAKE_BINARY_DIR}/host)

# add_host_image(<name> EXPORTS <version script> SOURCES <files...>)
function(add_host_image NAME)
  cmake_parse_arguments(ARG "" "EXPORTS" "SOURCES" ${ARGN})
  if(NOT ARG_EXPORTS)
    set(ARG_EXPORTS ${CMAKE_SOURCE_DIR}/cmake/ImageExports.map)
  endif()
  add_library(${NAME}Host MODULE ${ARG_SOURCES})
  set_target_properties(${NAME}Host PROPERTIES
    OUTPUT_NAME ${NAME} PREFIX "" SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${HOST_IMAGE_DIR})
  target_compile_options(${NAME}Host PRIVATE
    -fno-exceptions -fno-rtti ${PROJECT_WARNINGS}
    # The simulator tells which image made a firmware call by its return
    # address: a call in tail position must keep its own frame, or it would
    # return into the firmware and count as nobody's (not failed by the
    # fault plan, its pool owned by no image).
    -fno-optimize-sibling-calls
    # A unique-symbol binding would keep the object mapped after dlclose,
    # and the next scenario would not get a fresh image.
    $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  target_link_options(${NAME}Host PRIVATE -Wl,--version-script=${ARG_EXPORTS})
  set_property(TARGET ${NAME}Host APPEND PROPERTY LINK_DEPENDS ${ARG_EXPORTS})
endfunction()
