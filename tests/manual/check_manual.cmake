execute_process(COMMAND ${PDFTOTEXT} ${PDF} - OUTPUT_VARIABLE text RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pdftotext could not read ${PDF}")
endif()
string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
foreach(heading
    "What Quillmarrow does" "The configuration dialog" "The frame and the region" "Threshold sliders"
    "Method" "Replacement colour" "Frames of the clip" "Media format" "Keep proportions" "Buttons"
    "Fades" "Where the settings are kept" "kelpo-Prefs")
  string(FIND "${text}" "${heading}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The manual lacks the heading \"${heading}\"")
  endif()
endforeach()
