# Puts the page together in OUT_DIR from the sources in WEB_DIR and the
# Emscripten build's MODULE_JS and MODULE_WASM:
#   index.html
#   tavro.js       the page's script, with the worker's (the module's glue
#                  and web/worker.js) inside the function tavroWorker, from
#                  whose text the page starts the worker
#   tavro.wasm     the module, fetched when the page is served
#   tavro-wasm.js  the module in Base64, for the page opened from the disk,
#                  where it may not fetch files
# Run with cmake -P.
file(READ "${WEB_DIR}/page.js" page)
file(READ "${MODULE_JS}" module)
file(READ "${WEB_DIR}/worker.js" worker)
file(WRITE "${OUT_DIR}/tavro.js"
     "${page}\n// The worker's script, started by start() from this function's text.\n"
     "function tavroWorker() {\n${module}\n${worker}\n}\n")
configure_file("${WEB_DIR}/index.html" "${OUT_DIR}/index.html" COPYONLY)
configure_file("${MODULE_WASM}" "${OUT_DIR}/tavro.wasm" COPYONLY)
execute_process(COMMAND base64 -w 0 "${MODULE_WASM}" OUTPUT_VARIABLE encoded
                COMMAND_ERROR_IS_FATAL ANY)
file(WRITE "${OUT_DIR}/tavro-wasm.js" "var TAVRO_WASM_BASE64 = '${encoded}';\n")
