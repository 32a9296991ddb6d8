# Writes the systemd units and the desktop entry for an installation in
# `prefix`: arkavo-backup.service and arkavo-verify.service (run as `user`),
# their timers, arkavo-binlog.service (the log archiver, run as `user`),
# arkavo-alert@.service (the mail alert of a failed one) and
# arkavo.desktop (with `icon`), into the folder `out`. Used at configure
# time for the package and at install time for a plain install, whose
# prefix is known only then.

set(ARKAVO_PACKAGING_TEMPLATES ${CMAKE_CURRENT_LIST_DIR}/../packaging)

function(arkavo_write_integration_files prefix user icon out)
  # Paths go into unit files and desktop entries, whose quoting differs; a
  # blank is quoted for both, the signs they treat specially are refused.
  if(prefix MATCHES "[\"'\\\\$`%;]" OR NOT prefix MATCHES "^/")
    message(FATAL_ERROR "Arkavo installs into an absolute folder without the signs \" ' \\ $ ` % ; "
                        "in its name, not into '${prefix}'")
  endif()
  set(exe "${prefix}/arkavo")
  if(prefix MATCHES " ")
    set(exe "\"${exe}\"")
  endif()
  set(ARKAVO_SERVICE_USER "${user}")
  set(ARKAVO_UNIT_FOLDER "${prefix}")
  set(ARKAVO_UNIT_EXEC "${exe}")
  set(ARKAVO_UNIT_WRITABLE "\"${prefix}/Yedekler\" \"${prefix}/Logs\"")
  set(ARKAVO_DESKTOP_EXEC "${exe}")
  set(ARKAVO_DESKTOP_ICON "${icon}")
  configure_file(${ARKAVO_PACKAGING_TEMPLATES}/arkavo-backup.service.in ${out}/arkavo-backup.service @ONLY)
  configure_file(${ARKAVO_PACKAGING_TEMPLATES}/arkavo-backup.timer ${out}/arkavo-backup.timer COPYONLY)
  configure_file(${ARKAVO_PACKAGING_TEMPLATES}/arkavo-verify.service.in ${out}/arkavo-verify.service @ONLY)
  configure_file(${ARKAVO_PACKAGING_TEMPLATES}/arkavo-verify.timer ${out}/arkavo-verify.timer COPYONLY)
  configure_file(${ARKAVO_PACKAGING_TEMPLATES}/arkavo-binlog.service.in ${out}/arkavo-binlog.service @ONLY)
  configure_file(${ARKAVO_PACKAGING_TEMPLATES}/arkavo-alert@.service.in ${out}/arkavo-alert@.service @ONLY)
  configure_file(${ARKAVO_PACKAGING_TEMPLATES}/arkavo.desktop.in ${out}/arkavo.desktop @ONLY)
endfunction()
