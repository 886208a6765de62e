# The default configuration file beside KORVENT: the readable template in data/ scrambled by the
# korventctl just built. KORVENT_DEFAULT_CONFIG_TEMPLATE and KORVENT_DEFAULT_CONFIG name the two
# files for the tests.
set(KORVENT_DEFAULT_CONFIG_TEMPLATE ${PROJECT_SOURCE_DIR}/data/KORVENT.config.xml
    CACHE INTERNAL "readable template of the default configuration")
set(KORVENT_DEFAULT_CONFIG ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/KORVENT.kcfg
    CACHE INTERNAL "default configuration file beside KORVENT")

add_custom_command(
  OUTPUT ${KORVENT_DEFAULT_CONFIG}
  COMMAND korventctl config encode -i ${KORVENT_DEFAULT_CONFIG_TEMPLATE} -o ${KORVENT_DEFAULT_CONFIG}
  DEPENDS korventctl ${KORVENT_DEFAULT_CONFIG_TEMPLATE}
  COMMENT "Encoding the default configuration KORVENT.kcfg"
  VERBATIM)
add_custom_target(korvent_default_config ALL DEPENDS ${KORVENT_DEFAULT_CONFIG})
