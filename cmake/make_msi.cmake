# Builds the Windows Installer package from the configured tavrin.wxs with wixl:
#   cmake -DWXS=<tavrin.wxs> -DVERSION=<major.minor.patch> -DOUTPUT=<file.msi> -P make_msi.cmake
# The build runs it with the project's version; the installer test runs it
# again with a higher one, to upgrade to.
cmake_minimum_required(VERSION 3.25)
foreach(variable WXS VERSION OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "make_msi.cmake needs -D${variable}=…")
  endif()
endforeach()
# Windows Installer compares the first three fields, each of limited range.
if(NOT VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$"
   OR CMAKE_MATCH_1 GREATER 255 OR CMAKE_MATCH_2 GREATER 255 OR CMAKE_MATCH_3 GREATER 65535)
  message(FATAL_ERROR "'${VERSION}' is no Windows Installer product version")
endif()
find_program(WIXL wixl REQUIRED)
find_program(MSIINFO msiinfo REQUIRED)
find_program(MSIBUILD msibuild REQUIRED)

set(part ${OUTPUT}.part)
set(tables ${OUTPUT}.tables)
file(REMOVE_RECURSE ${part} ${tables})
file(MAKE_DIRECTORY ${tables})

# wixl looks for the files that the source names in its working folder. It
# warns of the elements and attributes it does not know and leaves them out: a
# package built without them is not the one the source describes.
get_filename_component(source_dir ${WXS} DIRECTORY)
execute_process(COMMAND ${WIXL} --arch x64 -D Version=${VERSION} -o ${part} ${WXS}
                WORKING_DIRECTORY ${source_dir} RESULT_VARIABLE status ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "wixl failed on ${WXS}:\n${warnings}")
endif()

# Every build has a new ProductCode, and the row that MajorUpgrade makes to
# find older versions stops below this version. A package rebuilt with the
# same version would then install beside the one it should replace: the row
# is made to include this version too (msidbUpgradeAttributesVersionMaxInclusive,
# 512, beside MigrateFeatures, 1), which wixl's MajorUpgrade cannot say.
execute_process(COMMAND ${MSIINFO} export ${part} Upgrade OUTPUT_FILE ${tables}/Upgrade.idt
                RESULT_VARIABLE status)
file(READ ${tables}/Upgrade.idt upgrade)
set(older_row "\t${VERSION}\t\t1\t\tWIX_UPGRADE_DETECTED")
string(FIND "${upgrade}" "${older_row}" at)
if(NOT status EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "No row of MajorUpgrade for the older versions in ${part}:\n${upgrade}")
endif()
string(REPLACE "${older_row}" "\t${VERSION}\t\t513\t\tWIX_UPGRADE_DETECTED" upgrade "${upgrade}")
file(WRITE ${tables}/Upgrade.idt "${upgrade}")
execute_process(COMMAND ${MSIBUILD} ${part} -i ${tables}/Upgrade.idt RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "msibuild could not write the Upgrade table of ${part}")
endif()

file(RENAME ${part} ${OUTPUT})
file(REMOVE_RECURSE ${tables})
