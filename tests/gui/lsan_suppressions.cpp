// The toolkit's libraries keep caches for the life of the process (the font configuration, the
// session bus connection, GLib's type and quark tables) and never free them. The leak checker of
// sanitizer builds is told to pass over those, and only those.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n"
         "leak:g_malloc\n"
         "leak:g_malloc0\n"
         "leak:g_realloc\n"
         "leak:g_type_register\n";
}
