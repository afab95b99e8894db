# Pure code of the auto-mix (no framework): one line per file.
set (COEUR_MIXAUTO
    ${CMAKE_CURRENT_LIST_DIR}/Vocabulaire.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EgalisationPiste.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Propositions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PilesDePistes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Equilibre.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ParametresFreres.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Appariement.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Demandes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SuiviMix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Tonalite.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EcoutesVoix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Placement.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConstructionProposition.cpp
)

# Framework-facing auto-mix code (engine, panel), compiled into the plug-in.
set (PLUGIN_MIXAUTO
    ${CMAKE_CURRENT_LIST_DIR}/ChefMix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChefMixProposition.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChefMixEcoute.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChefMixComparaison.cpp
)
