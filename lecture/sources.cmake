# The reading room: the gate and the decoders, and the reading loop over them. Never in the
# plug-in: compiled into the reader program (lecteur/), and into the tests that read in-process.
set (LECTURE
    ${CMAKE_CURRENT_LIST_DIR}/LectureReference.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SignatureAudio.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DecodeurSndfile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DecodeurFfmpeg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BibliothequesFfmpeg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FluxLecture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RaccordLiens.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DecodeurMp3.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DecodeurVorbis.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DecodeurOpus.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DecodeurFlacOgg.cpp
)
