# `ordovane-cli decrypt` over every Office-encrypted corpus file, checked with mdbtools and mdb-reader.
find_package(Python3 COMPONENTS Interpreter)
if(TARGET ordovane-cli AND Python3_Interpreter_FOUND)
  add_test(NAME engine_crypto_decrypt_corpus
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/crypto_decrypt_corpus.py
            $<TARGET_FILE:ordovane-cli> ${ORDOVANE_CORPUS_DIR} ${CMAKE_SOURCE_DIR}/tests/readers)
  set_tests_properties(engine_crypto_decrypt_corpus PROPERTIES TIMEOUT 900)
endif()
