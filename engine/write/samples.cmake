# The sample databases in the Samples folder beside the program, written by the engine's own writer
# whenever ordovane-cli changes. Included once the ordovane-cli target exists.
if(TARGET ordovane-cli AND NOT TARGET ordovane_samples)
  set(ORDOVANE_SAMPLES_STAMP ${CMAKE_BINARY_DIR}/samples.stamp)
  add_custom_command(OUTPUT ${ORDOVANE_SAMPLES_STAMP}
    COMMAND $<TARGET_FILE:ordovane-cli> create-sample ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Samples
    COMMAND ${CMAKE_COMMAND} -E touch ${ORDOVANE_SAMPLES_STAMP}
    DEPENDS ordovane-cli
    COMMENT "Writing the sample databases"
    VERBATIM)
  add_custom_target(ordovane_samples ALL DEPENDS ${ORDOVANE_SAMPLES_STAMP})
endif()
