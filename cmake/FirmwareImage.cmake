# The firmware build: clang++ for the UEFI target, freestanding, linked by
# lld-link into PE32+ images. Each source is compiled by a custom command so
# that the host compiler of the rest of the tree is left alone.

# Any clang from 14 on: the default clang++, else the newest versioned one.
# The images are linked with LTO, so lld-link must be of the same LLVM
# release as the compiler that wrote the bitcode.
set(EFI_FIRST_LLVM 14)
set(versioned_clang)
foreach(version RANGE 30 ${EFI_FIRST_LLVM} -1)
  list(APPEND versioned_clang clang++-${version})
endforeach()
find_program(EFI_CLANGXX NAMES clang++ ${versioned_clang} REQUIRED)
execute_process(COMMAND ${EFI_CLANGXX} -dumpversion OUTPUT_VARIABLE clang_version
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "^[0-9]+" EFI_LLVM_MAJOR "${clang_version}")
if(EFI_LLVM_MAJOR LESS EFI_FIRST_LLVM)
  message(FATAL_ERROR "${EFI_CLANGXX} is clang ${clang_version}; the firmware build needs ${EFI_FIRST_LLVM} or later")
endif()
find_program(EFI_LLD_LINK NAMES lld-link-${EFI_LLVM_MAJOR} lld-link
             HINTS /usr/lib/llvm-${EFI_LLVM_MAJOR}/bin REQUIRED)
execute_process(COMMAND ${EFI_LLD_LINK} --version OUTPUT_VARIABLE lld_version)
if(NOT lld_version MATCHES "LLD ${EFI_LLVM_MAJOR}\\.")
  message(FATAL_ERROR "${EFI_LLD_LINK} is not lld ${EFI_LLVM_MAJOR}, the release of ${EFI_CLANGXX}: ${lld_version}")
endif()

set(EFI_CXX_FLAGS
    --target=x86_64-unknown-windows -std=c++20 -Oz -flto
    -ffreestanding -fno-builtin -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -mno-red-zone -mno-stack-arg-probe -fno-stack-protector
    -fno-asynchronous-unwind-tables -fno-unwind-tables
    -ffunction-sections -fdata-sections
    ${BASE_WARNINGS}
    -I${CMAKE_SOURCE_DIR})

# Sections keep the PE default 4 KiB alignment, so W^X page protections stay
# possible; a 4-byte file alignment keeps the flash image small (the UEFI
# loader copies sections by their sizes and needs no more). A fixed
# timestamp gives byte-identical output without the debug-directory entry
# that /Brepro would add.
set(EFI_LINK_FLAGS
    /nologo /nodefaultlib /filealign:4 /dynamicbase /nxcompat
    /timestamp:0 /opt:ref /opt:icf /debug:none /merge:.rdata=.text)

# The firmware objects are custom commands, which CMake leaves out of
# compile_commands.json; their entries are written to efi/ and merged into it
# at every build (CMake writes it afresh at every configure), so that an
# editor's language server knows the driver sources with their real flags.
set_property(GLOBAL PROPERTY EFI_COMPILE_COMMANDS "")
function(efi_compile_command_entry SOURCE OBJECT)
  string(JOIN " " command ${EFI_CLANGXX} ${EFI_CXX_FLAGS} -c ${SOURCE} -o ${OBJECT})
  string(REPLACE "\\" "\\\\" command "${command}")
  string(REPLACE "\"" "\\\"" command "${command}")
  string(CONCAT entry ",\n{\n  \"directory\": \"${CMAKE_BINARY_DIR}\",\n  \"command\": \"${command}\",\n"
         "  \"file\": \"${SOURCE}\",\n  \"output\": \"${OBJECT}\"\n}")
  set_property(GLOBAL APPEND_STRING PROPERTY EFI_COMPILE_COMMANDS "${entry}")
endfunction()

# Called once every image is declared: the objects' target, which every
# image waits for, and the compile commands.
function(finish_efi_images)
  get_property(objects GLOBAL PROPERTY EFI_OBJECTS)
  get_property(images GLOBAL PROPERTY EFI_IMAGES)
  add_custom_target(efi_objects DEPENDS ${objects})
  foreach(image ${images})
    add_dependencies(${image} efi_objects)
  endforeach()
  get_property(entries GLOBAL PROPERTY EFI_COMPILE_COMMANDS)
  set(fragment ${CMAKE_BINARY_DIR}/efi/compile_commands.fragment)
  file(WRITE ${fragment} "${entries}")
  add_custom_target(efi_compile_commands ALL
    COMMAND ${CMAKE_COMMAND} -DDATABASE=${CMAKE_BINARY_DIR}/compile_commands.json -DFRAGMENT=${fragment}
            -P ${CMAKE_SOURCE_DIR}/cmake/MergeCompileCommands.cmake
    VERBATIM)
endfunction()

# The object of one source (efi/objects/<source>.obj), compiled once however
# many images link it: the flags are the same for every image. Its command
# runs in the target efi_objects, which the images wait for, so that the
# Makefile generator's copy of the rule in each image's target finds the
# object built and never runs two compiles of it at once.
set_property(GLOBAL PROPERTY EFI_OBJECTS "")
set_property(GLOBAL PROPERTY EFI_IMAGES "")
# efi_object(<source> <out> [<variant> <definitions...>]): a variant's
# objects are compiled apart, with its preprocessor definitions.
function(efi_object SOURCE OUT)
  set(variant "")
  set(definitions "")
  if(ARGC GREATER 2)
    set(variant "${ARGV2}")
    list(SUBLIST ARGN 1 -1 definitions)
    list(TRANSFORM definitions PREPEND -D)
  endif()
  get_filename_component(path ${SOURCE} ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${path})
  set(object ${CMAKE_BINARY_DIR}/efi/objects${variant}/${relative}.obj)
  set(${OUT} ${object} PARENT_SCOPE)
  get_property(known GLOBAL PROPERTY EFI_OBJECTS)
  if(object IN_LIST known)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY EFI_OBJECTS ${object})
  get_filename_component(object_dir ${object} DIRECTORY)
  file(MAKE_DIRECTORY ${object_dir})
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${EFI_CLANGXX} ${EFI_CXX_FLAGS} ${definitions} -MD -MF ${object}.d -c ${path} -o ${object}
    DEPENDS ${path}
    DEPFILE ${object}.d
    COMMENT "EFI ${relative}"
    COMMAND_EXPAND_LISTS VERBATIM)
  if(NOT variant)
    efi_compile_command_entry(${path} ${object})
  endif()
endfunction()

# add_efi_image(<name> SUBSYSTEM <subsystem> ENTRY <symbol> SOURCES <files...>
#               [DEFINITIONS <definitions...>]) builds <build>/<name>.efi and a
# target <name>; with definitions, from objects of its own.
function(add_efi_image NAME)
  cmake_parse_arguments(ARG "" "SUBSYSTEM;ENTRY" "SOURCES;DEFINITIONS" ${ARGN})
  set(objects)
  set(variant)
  if(ARG_DEFINITIONS)
    set(variant "-${NAME}" ${ARG_DEFINITIONS})
  endif()
  foreach(source ${ARG_SOURCES})
    efi_object(${source} object ${variant})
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
  set_property(GLOBAL APPEND PROPERTY EFI_IMAGES ${NAME})
  set_property(TARGET ${NAME} PROPERTY EFI_IMAGE ${image})
endfunction()
