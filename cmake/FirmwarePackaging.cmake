# The shipping form: an FFS file per driver next to its .efi, and firmware
# images made of Debian's OVMF code image with our files in its DXE volume.
# The tools are ours, in packaging/.

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(PACKAGING_TOOLS ${PACKAGING_DIR}/pi.py ${PACKAGING_DIR}/depex.py ${PACKAGING_DIR}/modules.py)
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

# add_ffs_file(<image> [VARIANT <variant>] [OUTPUT <file name>]) builds
# <build>/<image>.ffs (or the name given) from <build>/<image>.efi.
function(add_ffs_file IMAGE)
  cmake_parse_arguments(ARG "" "VARIANT;OUTPUT" "" ${ARGN})
  set(output ${IMAGE}.ffs)
  set(variant)
  if(ARG_VARIANT)
    set(output ${IMAGE}.${ARG_VARIANT}.ffs)
    set(variant --variant ${ARG_VARIANT})
  endif()
  get_target_property(efi ${IMAGE} EFI_IMAGE)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/${output}
    COMMAND Python3::Interpreter ${PACKAGING_DIR}/ffs.py --module ${IMAGE} ${variant}
            --efi ${efi} --out ${CMAKE_BINARY_DIR}/${output}
    DEPENDS ${efi} ${PACKAGING_DIR}/ffs.py ${PACKAGING_TOOLS}
    COMMENT "FFS ${output}"
    VERBATIM)
endfunction()

# add_firmware_image(<name> [BASE <code image>] FILES <ffs file names in build/...>)
# builds <build>/<name>.fd, on OVMF_BASE_IMAGE unless BASE names another
# code image (the SMM build, say), as part of the target FirmwareImages. One target holds
# every FFS file and image, so that no rule runs twice at once; it comes
# after the targets that link the .efi images.
add_custom_target(FirmwareImages ALL)
function(add_firmware_image NAME)
  cmake_parse_arguments(ARG "" "BASE" "FILES" ${ARGN})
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
    COMMAND Python3::Interpreter ${PACKAGING_DIR}/firmware_image.py --base ${base}
            --out ${CMAKE_BINARY_DIR}/${NAME}.fd ${files}
    DEPENDS ${files} ${base} ${PACKAGING_DIR}/firmware_image.py ${PACKAGING_TOOLS}
    COMMENT "Firmware image ${NAME}.fd"
    VERBATIM)
  set_property(TARGET FirmwareImages APPEND PROPERTY FIRMWARE_IMAGES ${CMAKE_BINARY_DIR}/${NAME}.fd)
endfunction()

# Called once every image is declared.
function(finish_firmware_images)
  get_target_property(images FirmwareImages FIRMWARE_IMAGES)
  add_custom_target(FirmwareImageFiles DEPENDS ${images})
  add_dependencies(FirmwareImages FirmwareImageFiles)
endfunction()
