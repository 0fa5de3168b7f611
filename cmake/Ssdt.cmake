# Our SSDT (integration/firmware/acpi/EcSsdt.asl), compiled by iasl into one AML per
# GPE that the tests' GPIO routings give the EC: build/acpi/EcSsdt_Gpe<N>.aml.
# The GPE reaches the ASL as EC_GPE through a generated EcGpe.h.
find_program(IASL iasl REQUIRED)
set(SSDT_SOURCE ${CMAKE_SOURCE_DIR}/integration/firmware/acpi/EcSsdt.asl)
set(SSDT_GPES 16 48 111)
set(ssdt_outputs)
foreach(gpe ${SSDT_GPES})
  set(dir ${CMAKE_BINARY_DIR}/acpi/gpe${gpe})
  file(MAKE_DIRECTORY ${dir})
  file(CONFIGURE OUTPUT ${dir}/EcGpe.h CONTENT "#define EC_GPE ${gpe}\n")
  set(aml ${CMAKE_BINARY_DIR}/acpi/EcSsdt_Gpe${gpe}.aml)
  add_custom_command(
    OUTPUT ${aml}
    COMMAND ${IASL} -vs -I ${dir} -p ${dir}/EcSsdt ${SSDT_SOURCE} > ${dir}/iasl.log
    COMMAND ${CMAKE_COMMAND} -E copy ${dir}/EcSsdt.aml ${aml}
    DEPENDS ${SSDT_SOURCE} ${dir}/EcGpe.h
    COMMENT "iasl EcSsdt.asl with GPE ${gpe}"
    VERBATIM)
  list(APPEND ssdt_outputs ${aml})
endforeach()
add_custom_target(EcSsdt ALL DEPENDS ${ssdt_outputs})
