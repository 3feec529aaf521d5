# Read at the end of the top-level folder (deferred from service/main), once
# every target it names exists.
#
# The program's folder as `cmake --install <build> --prefix <folder>` lays it
# out: the service, the card libraries beside it (found through $ORIGIN), the
# encoder tool and the schemas the install step runs. cardprobe installs
# itself into the same folder.
install(TARGETS VqtmDoorlock tmcard RUNTIME DESTINATION .)
install(TARGETS vqtmexdll tmex vqtmdll LIBRARY DESTINATION .)
install(FILES
  ${PROJECT_SOURCE_DIR}/service/storage/Client.sql
  ${PROJECT_SOURCE_DIR}/service/storage/LockDatabase.sql
  DESTINATION .)

# Set-up helper of scripts/run: the digest form of the initial administrator
# password, made by the same code that checks it.
add_executable(vqtm_password_digest ${CMAKE_CURRENT_LIST_DIR}/PasswordDigest.cpp)
target_link_libraries(vqtm_password_digest PRIVATE vqtm_settings)
