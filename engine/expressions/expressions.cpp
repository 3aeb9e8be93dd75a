// The expression module's library anchor; the expression sources sit beside it.
namespace kelvor::expressions {
// Keeps the library non-empty while the module grows.
int ModuleAnchor() { return 0; }
}  // namespace kelvor::expressions
