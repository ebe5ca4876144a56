# Turns the files under resources/<type>/<id>[.ext] into a table compiled into the
# programs, looked up at run time by type and id (platform/resources.h).
function(orvane_generate_resources out_cpp res_dir)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${res_dir}/*)
  list(FILTER files EXCLUDE REGEX "CMakeLists\\.txt$|README")
  add_custom_command(
    OUTPUT ${out_cpp}
    COMMAND ${CMAKE_COMMAND} -DRES_DIR=${res_dir} -DOUT=${out_cpp} -P ${CMAKE_SOURCE_DIR}/cmake/embed_resources.cmake
    DEPENDS ${files} ${CMAKE_SOURCE_DIR}/cmake/embed_resources.cmake
    COMMENT "Embedding resources")
endfunction()
