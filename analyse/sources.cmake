# Pure code of the analysis core (no framework): one line per file.
set (COEUR_ANALYSE
    ${CMAKE_CURRENT_LIST_DIR}/Mesures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FluxEtat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileCapture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CreteVraie.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Fft.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AnalyseFrequentielle.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SommesStereo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Verdicts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Fourchettes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PonderationK.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Reechantillonneur.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EnergiesOrdonnees.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MesureLoudness.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MoteurMesure.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecitLecteur.cpp
)

# Framework-facing code of the analysis core, compiled into the plug-in.
set (PLUGIN_ANALYSE
    ${CMAKE_CURRENT_LIST_DIR}/JaugeronProcessor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FilAnalyse.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FilReference.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Plugin.cpp
)
