// The functions that host_web.cpp declares, for the Emscripten build: each
// hands its call to the page's worker (Module.webHost, which web/worker.js
// sets up). Names travel as strings of their bytes, one character a byte,
// since they are Shift_JIS and not UTF-8.
mergeInto(LibraryManager.library, {
  $tavroName: function (pointer) {
    var name = '';
    for (var i = pointer; HEAPU8[i] !== 0; ++i) name += String.fromCharCode(HEAPU8[i]);
    return name;
  },
  tavro_web_open_picked: function () {
    return Module.webHost.openPicked();
  },
  tavro_web_create__deps: ['$tavroName'],
  tavro_web_create: function (path) {
    return Module.webHost.create(path === 0 ? null : tavroName(path));
  },
  tavro_web_name__deps: ['$tavroName'],
  tavro_web_name: function (handle, path) {
    return Module.webHost.name(handle, tavroName(path)) ? 1 : 0;
  },
  tavro_web_rewind: function (handle) {
    return Module.webHost.rewind(handle) ? 1 : 0;
  },
  tavro_web_size: function (handle) {
    return Module.webHost.size(handle);
  },
  // Reads wait for the browser: the module's stack is put aside meanwhile
  // (Asyncify) and the worker goes back to its event loop, where the
  // browser frees the pieces read before.
  tavro_web_read__deps: ['$Asyncify'],
  tavro_web_read: function (handle, buffer, capacity) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.webHost.read(handle, HEAPU8.subarray(buffer, buffer + capacity)).then(wakeUp);
    });
  },
  tavro_web_write: function (handle, bytes, size) {
    return Module.webHost.write(handle, HEAPU8.subarray(bytes, bytes + size), bytes) ? 1 : 0;
  },
  tavro_web_close: function (handle) {
    Module.webHost.close(handle);
  },
  tavro_web_remove__deps: ['$tavroName'],
  tavro_web_remove: function (path) {
    return Module.webHost.remove(tavroName(path)) ? 1 : 0;
  },
  tavro_web_names__deps: ['$tavroName'],
  tavro_web_names: function (path, handle) {
    return Module.webHost.names(tavroName(path), handle) ? 1 : 0;
  },
  tavro_web_exists__deps: ['$tavroName'],
  tavro_web_exists: function (path) {
    return Module.webHost.exists(tavroName(path)) ? 1 : 0;
  },
  tavro_web_replace__deps: ['$tavroName'],
  tavro_web_replace: function (from, to) {
    return Module.webHost.replace(tavroName(from), tavroName(to)) ? 1 : 0;
  },
  tavro_web_show: function (before, beforeSize, argument, argumentSize, after, afterSize) {
    Module.webHost.show(HEAPU8.slice(before, before + beforeSize),
                        HEAPU8.slice(argument, argument + argumentSize),
                        HEAPU8.slice(after, after + afterSize));
  },
});
