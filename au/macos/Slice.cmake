# One architecture of the macOS bundle: an MH_BUNDLE that exports the two
# entries (brim_add_plugin_module names the stubs, which limit its imports).
brim_add_plugin_module(brim_au_plugin SOURCES BrimvolerantEntry.cpp LIBRARIES brim_au_core
  EXPORTS ${BRIM_AU_ENTRY} ${BRIM_AU_FACTORY} OUTPUT_NAME ${BRIM_PRODUCT_NAME})
