// Placeholder definitions of exported names whose code lands in this later commits.
extern "C" {
__attribute__((visibility("default"))) void kQt_os_db_set_pidevent() {}
}
