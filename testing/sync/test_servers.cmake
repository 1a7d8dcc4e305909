# The programs behind testing/sync/test_servers.h (rclone for WebDAV, openssl
# for its certificate, Python for the stand-ins of fake_http.py), handed to a
# test target as the definitions that header reads. The system's Python
# first: it starts faster than a user's wrapped one.
find_program(TESSARO_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(TESSARO_PYTHON3 python3 REQUIRED)
find_program(TESSARO_RCLONE rclone REQUIRED)
find_program(TESSARO_OPENSSL openssl REQUIRED)

function(tessaro_use_sync_test_servers target)
    target_compile_definitions(${target} PRIVATE
        TESSARO_PYTHON3="${TESSARO_PYTHON3}" TESSARO_RCLONE="${TESSARO_RCLONE}"
        TESSARO_OPENSSL="${TESSARO_OPENSSL}"
        TESSARO_FAKE_HTTP="${PROJECT_SOURCE_DIR}/vault_core/sync/tests/fake_http.py")
endfunction()
