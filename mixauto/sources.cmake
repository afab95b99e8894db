# Pure code of the auto-mix (no framework): one line per file.
set (COEUR_MIXAUTO
)

# Framework-facing auto-mix code (engine, panel), compiled into the plug-in.
set (PLUGIN_MIXAUTO
)
