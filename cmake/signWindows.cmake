# Run by CPack once the zip's files stand in its staging folder, before it
# packs them: given a code-signing certificate (NV_SIGN_PKCS12 and
# NV_SIGN_PASSWORD in the environment), every .exe, .com and DLL is signed
# (sign_files in scripts/lib/windows.sh).
if(NOT "$ENV{NV_SIGN_PKCS12}" STREQUAL "")
  execute_process(
    COMMAND bash -c [[root="$1"; source "$root/scripts/lib/windows.sh"; mapfile -t files < <(windows_binaries "$2"); sign_files "${files[@]}"]]
            bash "${CPACK_NV_SOURCE_DIR}" "${CPACK_TEMPORARY_INSTALL_DIRECTORY}"
    COMMAND_ERROR_IS_FATAL ANY)
endif()
