# Run by CPack after the tool directory is staged below /opt/kvxx: adds the
# Debian layout around it. The queue database and .kv_cfg are not shipped:
# the maintainer scripts make and keep them, so that removing the package
# leaves the queues.
set(Root ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
set(Tool ${Root}${CPACK_PACKAGING_INSTALL_PREFIX})
set(Doc ${Root}/usr/share/doc/${CPACK_PACKAGE_NAME})
file(REMOVE ${Tool}/.kv_cfg ${Tool}/db/que.xdb)

# Programs on the PATH: links to the real programs, which find the tool
# directory through them.
foreach(entry ${CPACK_KV_PATH_PROGRAMS})
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 dir)
  list(GET parts 1 name)
  if(EXISTS ${Tool}/${name})
    file(MAKE_DIRECTORY ${Root}/usr/${dir})
    file(CREATE_LINK ${CPACK_PACKAGING_INSTALL_PREFIX}/${name} ${Root}/usr/${dir}/${name} SYMBOLIC)
  endif()
endforeach()

# Manual pages where man finds them, compressed.
file(GLOB pages ${Tool}/share/man/man*/*)
foreach(page ${pages})
  get_filename_component(name ${page} NAME)
  get_filename_component(section_dir ${page} DIRECTORY)
  get_filename_component(section ${section_dir} NAME)
  file(MAKE_DIRECTORY ${Root}/usr/share/man/${section})
  execute_process(COMMAND gzip -9nc ${page} OUTPUT_FILE ${Root}/usr/share/man/${section}/${name}.gz
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${page} failed")
  endif()
endforeach()
file(REMOVE_RECURSE ${Tool}/share)

# The printer application's systemd unit where systemd looks for the
# units of packages.
if(EXISTS ${Tool}/lib/systemd/system/kvpapp.service)
  file(MAKE_DIRECTORY ${Root}/lib/systemd/system)
  file(RENAME ${Tool}/lib/systemd/system/kvpapp.service ${Root}/lib/systemd/system/kvpapp.service)
  file(REMOVE_RECURSE ${Tool}/lib/systemd)
  file(GLOB rest ${Tool}/lib/*)
  if(NOT rest)
    file(REMOVE_RECURSE ${Tool}/lib)
  endif()
endif()

file(MAKE_DIRECTORY ${Doc} ${Root}/usr/share/lintian/overrides)
file(COPY_FILE ${CPACK_KV_PACKAGING_DIR}/deb/copyright ${Doc}/copyright)
file(COPY_FILE ${CPACK_KV_PACKAGING_DIR}/deb/lintian-overrides
     ${Root}/usr/share/lintian/overrides/${CPACK_PACKAGE_NAME})
string(TIMESTAMP Date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${Doc}/changelog
     "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
     "  * Built from the source tree.\n\n"
     " -- ${CPACK_PACKAGE_CONTACT}  ${Date}\n")
execute_process(COMMAND gzip -9nf ${Doc}/changelog RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip changelog failed")
endif()
# Everything readable, nothing group- or world-writable, as dpkg expects.
execute_process(COMMAND chmod -R u+rwX,go+rX,go-w ${Root})
