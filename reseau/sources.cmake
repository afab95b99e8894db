# The link: framework-facing, compiled into the plug-in. One line per file.
set (PLUGIN_RESEAU
)
