# Pure code of the auto-mix (no framework): one line per file.
set (COEUR_MIXAUTO
    ${CMAKE_CURRENT_LIST_DIR}/Vocabulaire.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EgalisationPiste.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Propositions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PilesDePistes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Equilibre.cpp
)

# Framework-facing auto-mix code (engine, panel), compiled into the plug-in.
set (PLUGIN_MIXAUTO
)
