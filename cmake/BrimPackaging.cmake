# Every build writes its formats manifest (generated/formats.tsv), the cross
# builds too: scripts/package.sh makes the .deb, the installer and the
# archives from dist/ and the manifest, and the packaging test checks them
# against it. Included last, when every format is declared.
include_guard(GLOBAL)
brim_write_format_manifest()
