# SANITIZE=ON builds the host side (simulator, host images, tests) with
# AddressSanitizer and UndefinedBehaviorSanitizer; any finding fails the test
# that caused it. The firmware images are built by custom commands and are
# not affected.
option(SANITIZE "Build the host side with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
