# The firmware build: clang++ for the UEFI target, freestanding, linked by
# lld-link into PE32+ images. Each source is compiled by a custom command so
# that the host compiler of the rest of the tree is left alone.

find_program(EFI_CLANGXX NAMES clang++ clang++-14 REQUIRED)
find_program(EFI_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)

set(EFI_CXX_FLAGS
    --target=x86_64-unknown-windows -std=c++20 -Oz -flto
    -ffreestanding -fno-builtin -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -mno-red-zone -mno-stack-arg-probe -fno-stack-protector
    -fno-asynchronous-unwind-tables -fno-unwind-tables
    -ffunction-sections -fdata-sections
    -Wall -Wextra -Werror
    -I${CMAKE_SOURCE_DIR})

# Sections keep the PE default 4 KiB alignment, so W^X page protections stay
# possible; a 4-byte file alignment keeps the flash image small (the UEFI
# loader copies sections by their sizes and needs no more). A fixed
# timestamp gives byte-identical output without the debug-directory entry
# that /Brepro would add.
set(EFI_LINK_FLAGS
    /nologo /nodefaultlib /filealign:4 /dynamicbase /nxcompat
    /timestamp:0 /opt:ref /opt:icf /debug:none /merge:.rdata=.text)

# add_efi_image(<name> SUBSYSTEM <subsystem> ENTRY <symbol> SOURCES <files...>)
# builds <build>/<name>.efi and a target <name>.
function(add_efi_image NAME)
  cmake_parse_arguments(ARG "" "SUBSYSTEM;ENTRY" "SOURCES" ${ARGN})
  set(objects)
  foreach(source ${ARG_SOURCES})
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${path})
    set(object ${CMAKE_BINARY_DIR}/efi/${NAME}/${relative}.obj)
    get_filename_component(object_dir ${object} DIRECTORY)
    file(MAKE_DIRECTORY ${object_dir})
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${EFI_CLANGXX} ${EFI_CXX_FLAGS} -MD -MF ${object}.d -c ${path} -o ${object}
      DEPENDS ${path}
      DEPFILE ${object}.d
      COMMENT "EFI ${NAME}: ${relative}"
      COMMAND_EXPAND_LISTS VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  # lld-link's output and its map (which input section lies where, for the
  # image report's byte budget) stay in efi/; the header step writes the image.
  set(image ${CMAKE_BINARY_DIR}/${NAME}.efi)
  set(linked ${CMAKE_BINARY_DIR}/efi/${NAME}.linked.efi)
  set(map ${CMAKE_BINARY_DIR}/efi/${NAME}.map)
  add_custom_command(
    OUTPUT ${image} ${linked} ${map}
    COMMAND ${EFI_LLD_LINK} ${EFI_LINK_FLAGS} /subsystem:${ARG_SUBSYSTEM} /entry:${ARG_ENTRY}
            /lldmap:${map} /out:${linked} ${objects}
    COMMAND pe_compact ${linked} ${image}
    DEPENDS ${objects} pe_compact
    COMMENT "EFI link ${NAME}.efi"
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(${NAME} ALL DEPENDS ${image})
  set_property(TARGET ${NAME} PROPERTY EFI_IMAGE ${image})
endfunction()
