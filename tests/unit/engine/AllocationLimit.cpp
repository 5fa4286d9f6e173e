// In the sanitizer build, any single allocation above this limit aborts the test binary, so
// a reader that trusts a declared size the data cannot back fails its test instead of quietly
// reserving gigabytes.
extern "C" const char* __asan_default_options()
{
	return "max_allocation_size_mb=256";
}
