# The shipping form: an FFS file per driver next to its .efi, firmware
# images made of Debian's OVMF code image with our files in its DXE volume,
# and the release folder dist/ an integrator takes. The tools are ours, the
# Python package packaging/, run as modules from the source tree's root.

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
file(GLOB PACKAGING_TOOLS CONFIGURE_DEPENDS ${PACKAGING_DIR}/*.py)
set(PACKAGING_PYTHON ${CMAKE_COMMAND} -E env PYTHONPATH=${CMAKE_SOURCE_DIR} ${Python3_EXECUTABLE} -m)
if(DEFINED ENV{OVMF_CODE})
  set(OVMF_BASE_IMAGE_DEFAULT $ENV{OVMF_CODE})
else()
  set(OVMF_BASE_IMAGE_DEFAULT /usr/share/OVMF/OVMF_CODE_4M.fd)
endif()
set(OVMF_BASE_IMAGE ${OVMF_BASE_IMAGE_DEFAULT} CACHE FILEPATH "The OVMF code image our firmware images build on")
# The SMM build, whose SMM Control2 is the firmware's own.
if(DEFINED ENV{OVMF_CODE_SMM})
  set(OVMF_SMM_BASE_IMAGE_DEFAULT $ENV{OVMF_CODE_SMM})
else()
  set(OVMF_SMM_BASE_IMAGE_DEFAULT /usr/share/OVMF/OVMF_CODE_4M.secboot.fd)
endif()
set(OVMF_SMM_BASE_IMAGE ${OVMF_SMM_BASE_IMAGE_DEFAULT} CACHE FILEPATH "The SMM build of OVMF our SMM image builds on")

# add_ffs_file(<image> [VARIANT <variant>] [OUTPUT <file name>] [FROM <target>]) builds
# <build>/<image>.ffs (or the name given) from <build>/<image>.efi.
function(add_ffs_file IMAGE)
  cmake_parse_arguments(ARG "" "VARIANT;OUTPUT;FROM" "" ${ARGN})
  set(output ${IMAGE}.ffs)
  set(variant)
  if(ARG_VARIANT)
    set(output ${IMAGE}.${ARG_VARIANT}.ffs)
    set(variant --variant ${ARG_VARIANT})
  endif()
  get_target_property(efi ${IMAGE} EFI_IMAGE)
  # FROM <target>: the module's file made of another build of its image, as
  # <target>.ffs; the FFS tool takes an image only under its module's name.
  if(ARG_FROM)
    set(output ${ARG_FROM}.ffs)
    get_target_property(other ${ARG_FROM} EFI_IMAGE)
    set(efi ${CMAKE_BINARY_DIR}/efi/${ARG_FROM}/${IMAGE}.efi)
    add_custom_command(
      OUTPUT ${efi}
      COMMAND ${CMAKE_COMMAND} -E copy ${other} ${efi}
      DEPENDS ${other}
      VERBATIM)
  endif()
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/${output}
    COMMAND ${PACKAGING_PYTHON} packaging.ffs --module ${IMAGE} ${variant}
            --efi ${efi} --out ${CMAKE_BINARY_DIR}/${output}
    DEPENDS ${efi} ${PACKAGING_TOOLS}
    COMMENT "FFS ${output}"
    VERBATIM)
endfunction()

# add_firmware_image(<name> [BASE <code image>] [FOR_TESTS] FILES <ffs file names in build/...>)
# builds <build>/<name>.fd, on OVMF_BASE_IMAGE unless BASE names another
# code image (the SMM build, say), as part of the target FirmwareImages. One target holds
# every FFS file and image, so that no rule runs twice at once; it comes
# after the targets that link the .efi images. FOR_TESTS puts an image that
# only a test boots (one made of a test build of the stand-in) in the target
# TestFirmwareImages instead, which comes after FirmwareImages: what is
# shipped and checked for reproducible bytes is built without it.
add_custom_target(FirmwareImages ALL)
add_custom_target(TestFirmwareImages ALL)
add_dependencies(TestFirmwareImages FirmwareImages)
function(add_firmware_image NAME)
  cmake_parse_arguments(ARG "FOR_TESTS" "BASE" "FILES" ${ARGN})
  set(base ${OVMF_BASE_IMAGE})
  if(ARG_BASE)
    set(base ${ARG_BASE})
  endif()
  set(files)
  foreach(file ${ARG_FILES})
    list(APPEND files ${CMAKE_BINARY_DIR}/${file})
  endforeach()
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/${NAME}.fd
    COMMAND ${PACKAGING_PYTHON} packaging.firmware_image --base ${base}
            --out ${CMAKE_BINARY_DIR}/${NAME}.fd ${files}
    DEPENDS ${files} ${base} ${PACKAGING_TOOLS}
    COMMENT "Firmware image ${NAME}.fd"
    VERBATIM)
  set(target FirmwareImages)
  if(ARG_FOR_TESTS)
    set(target TestFirmwareImages)
  endif()
  set_property(TARGET ${target} APPEND PROPERTY FIRMWARE_IMAGES ${CMAKE_BINARY_DIR}/${NAME}.fd)
endfunction()

# add_firmware_dist(<driver>...) writes <build>/dist/: per driver its .efi,
# .ffs, .depex, .ui and binary-module .inf, the note on the FDF rule, and
# manifest.json, which records the base images of the test images too.
function(add_firmware_dist)
  set(outputs ${CMAKE_BINARY_DIR}/dist/manifest.json ${CMAKE_BINARY_DIR}/dist/README.txt)
  set(inputs)
  foreach(driver ${ARGN})
    foreach(suffix efi ffs depex ui inf)
      list(APPEND outputs ${CMAKE_BINARY_DIR}/dist/${driver}/${driver}.${suffix})
    endforeach()
    get_target_property(efi ${driver} EFI_IMAGE)
    list(APPEND inputs ${efi} ${CMAKE_BINARY_DIR}/${driver}.ffs)
  endforeach()
  set(bases --base ${OVMF_BASE_IMAGE})
  if(EXISTS ${OVMF_SMM_BASE_IMAGE})
    list(APPEND bases --base ${OVMF_SMM_BASE_IMAGE})
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${PACKAGING_PYTHON} packaging.dist --build ${CMAKE_BINARY_DIR} --out ${CMAKE_BINARY_DIR}/dist
            --compiler ${EFI_CLANGXX} --linker ${EFI_LLD_LINK} ${bases} ${ARGN}
    DEPENDS ${inputs} ${OVMF_BASE_IMAGE} ${PACKAGING_TOOLS}
    COMMENT "Release folder dist/"
    VERBATIM)
  set_property(TARGET FirmwareImages APPEND PROPERTY FIRMWARE_IMAGES ${outputs})
endfunction()

# Called once every image is declared.
function(finish_firmware_images)
  get_target_property(images FirmwareImages FIRMWARE_IMAGES)
  add_custom_target(FirmwareImageFiles DEPENDS ${images})
  add_dependencies(FirmwareImages FirmwareImageFiles)
  get_target_property(test_images TestFirmwareImages FIRMWARE_IMAGES)
  if(test_images)
    add_custom_target(TestFirmwareImageFiles DEPENDS ${test_images})
    add_dependencies(TestFirmwareImageFiles FirmwareImageFiles)
    add_dependencies(TestFirmwareImages TestFirmwareImageFiles)
  endif()
endfunction()
