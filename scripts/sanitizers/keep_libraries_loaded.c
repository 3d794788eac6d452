// Preloaded into every process of scripts/sanitize.sh asan: dlclose leaves each
// library loaded. What a library opened at run time (Mesa's Vulkan and OpenGL
// drivers) still holds at exit then stays reachable, and whatever it does leak
// is reported under its own name, instead of from an "unknown module" that no
// suppression can name.
int dlclose(void* handle) {
  (void)handle;
  return 0;
}
