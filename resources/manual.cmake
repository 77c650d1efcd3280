# The manual: resources/manual.ms typeset into the bundle's Resources/manual.pdf.
find_program(QM_GROFF groff REQUIRED)
add_custom_command(
  OUTPUT "${QM_BUNDLE_RES_DIR}/manual.pdf"
  COMMAND ${QM_GROFF} -ms -Tpdf -P-pa4 "${CMAKE_SOURCE_DIR}/resources/manual.ms" > "${QM_BUNDLE_RES_DIR}/manual.pdf.tmp"
  COMMAND ${CMAKE_COMMAND} -E rename "${QM_BUNDLE_RES_DIR}/manual.pdf.tmp" "${QM_BUNDLE_RES_DIR}/manual.pdf"
  DEPENDS "${CMAKE_SOURCE_DIR}/resources/manual.ms"
  COMMENT "Typesetting the manual"
  VERBATIM)
add_custom_target(qm_manual ALL DEPENDS "${QM_BUNDLE_RES_DIR}/manual.pdf")
add_dependencies(quillmarrow qm_manual)
