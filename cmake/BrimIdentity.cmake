# What hosts and users see of the product, in one place: every binding, bundle and
# tool takes its names, codes and versions from here (through the generated header
# BrimvolerantIdentity.h or these variables), so that no two builds can drift.
set(BRIM_PRODUCT_NAME "Brimvolerant")
set(BRIM_VENDOR "quorvantis")
set(BRIM_PRODUCT_STRING "quorvantis Brimvolerant")
set(BRIM_UNIQUE_ID "brmv")
set(BRIM_BUNDLE_ID_PREFIX "com.quorvantis")
set(BRIM_AU_TYPE "aufx")
set(BRIM_AU_SUBTYPE "brmv")
set(BRIM_AU_MANUFACTURER "Qrvt")
set(BRIM_AU_NAME "quorvantis: Brimvolerant")
# The Component Manager entry, and the factory function current hosts call.
set(BRIM_AU_ENTRY "BrimvolerantEntry")
set(BRIM_AU_FACTORY "BrimvolerantFactory")
# The CLAP plug-in id: reverse-DNS under the bundle prefix the project owns.
set(BRIM_CLAP_ID "${BRIM_BUNDLE_ID_PREFIX}.brimvolerant")
# The VST3 class ID: four 32-bit words, derived once from the CLAP id so that
# it never changes while the product's identity does not.
string(MD5 brim_vst3_hash "${BRIM_CLAP_ID}.vst3")
string(TOUPPER "${brim_vst3_hash}" BRIM_VST3_CLASS_ID)
foreach(word 0 1 2 3)
  math(EXPR at "${word} * 8")
  string(SUBSTRING "${BRIM_VST3_CLASS_ID}" ${at} 8 BRIM_VST3_CID_${word})
endforeach()
set(BRIM_VST3_SUBCATEGORIES "Fx|Filter")
set(BRIM_PARAM_NAME "Distnce")
set(BRIM_PARAM_SYMBOL "distance")
set(BRIM_PARAM_MIN 0.0)
set(BRIM_PARAM_MAX 1.0)
set(BRIM_PARAM_DEFAULT 0.0)

# LV2 names the plug-in by a URI under a domain of our own: the reversed bundle
# identifier prefix (com.quorvantis -> quorvantis.com).
string(REPLACE "." ";" brim_domain_parts "${BRIM_BUNDLE_ID_PREFIX}")
list(REVERSE brim_domain_parts)
list(JOIN brim_domain_parts "." BRIM_VENDOR_DOMAIN)
set(BRIM_HOMEPAGE "https://${BRIM_VENDOR_DOMAIN}/")
# Who answers for the packages (the .deb's Maintainer, the installer's Publisher).
set(BRIM_MAINTAINER "${BRIM_VENDOR} <packages@${BRIM_VENDOR_DOMAIN}>")
string(TOLOWER "${BRIM_PRODUCT_NAME}" BRIM_PACKAGE_NAME)
set(BRIM_LV2_URI "${BRIM_HOMEPAGE}plugins/${BRIM_PACKAGE_NAME}")

# Versions derive from project(VERSION ...): VST 1.0.0 -> 1000, Audio Unit -> 0x00010000.
set(BRIM_VERSION ${PROJECT_VERSION})
math(EXPR BRIM_VST_VERSION "${PROJECT_VERSION_MAJOR} * 1000 + ${PROJECT_VERSION_MINOR} * 100 + ${PROJECT_VERSION_PATCH}")
math(EXPR BRIM_AU_VERSION_DECIMAL "(${PROJECT_VERSION_MAJOR} << 16) | (${PROJECT_VERSION_MINOR} << 8) | ${PROJECT_VERSION_PATCH}")
math(EXPR BRIM_AU_VERSION "${BRIM_AU_VERSION_DECIMAL}" OUTPUT_FORMAT HEXADECIMAL)

configure_file(${PROJECT_SOURCE_DIR}/identity/BrimvolerantIdentity.h.in
  ${PROJECT_BINARY_DIR}/generated/identity/BrimvolerantIdentity.h @ONLY)
# The same for scripts (packaging), as shell assignments.
configure_file(${PROJECT_SOURCE_DIR}/identity/identity.env.in
  ${PROJECT_BINARY_DIR}/generated/identity/identity.env @ONLY)
add_library(brim_identity INTERFACE)
target_include_directories(brim_identity INTERFACE ${PROJECT_BINARY_DIR}/generated/identity)
