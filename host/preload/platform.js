window.__MURLEX_PLATFORM__ = "linux";
