# Pure code of the analysis core (no framework): one line per file.
set (COEUR_ANALYSE
    ${CMAKE_CURRENT_LIST_DIR}/Mesures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FluxEtat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Verdicts.cpp
)

# Framework-facing code of the analysis core, compiled into the plug-in.
set (PLUGIN_ANALYSE
    ${CMAKE_CURRENT_LIST_DIR}/JaugeronProcessor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FilAnalyse.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FilReference.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Plugin.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Plateforme.cpp
)
