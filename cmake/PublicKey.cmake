# ozvik_p256_public_key(PEM_FILE OUT_VAR): reads an ECDSA P-256 public key in
# PEM form and sets OUT_VAR to the 64 bytes of its point, X then Y, big-endian,
# as a C initializer list ("0x2b, 0x7e, ..."). Fails the configuration for any
# other kind of key. The OpenSSL command line turns the PEM into DER.
function(ozvik_p256_public_key pem out_var)
  find_program(OZVIK_OPENSSL openssl REQUIRED)
  set(der ${CMAKE_CURRENT_BINARY_DIR}/public-key.der)
  execute_process(COMMAND ${OZVIK_OPENSSL} pkey -pubin -in ${pem} -outform DER -out ${der}
    RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${pem} is not a PEM public key: ${error}")
  endif()
  file(READ ${der} hex HEX)
  file(REMOVE ${der})
  # SubjectPublicKeyInfo of id-ecPublicKey on prime256v1, then the uncompressed point 04 X Y.
  set(prefix "3059301306072a8648ce3d020106082a8648ce3d03010703420004")
  string(LENGTH "${prefix}" prefix_length)
  string(LENGTH "${hex}" hex_length)
  string(FIND "${hex}" "${prefix}" at)
  if(NOT at EQUAL 0 OR NOT hex_length EQUAL 182)
    message(FATAL_ERROR "${pem} is not an uncompressed ECDSA P-256 public key")
  endif()
  string(SUBSTRING "${hex}" ${prefix_length} 128 point)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " bytes "${point}")
  string(REGEX REPLACE ", $" "" bytes "${bytes}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${pem})
  set(${out_var} "${bytes}" PARENT_SCOPE)
endfunction()
