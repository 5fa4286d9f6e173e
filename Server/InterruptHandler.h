#pragma once

namespace Vantor3D
{
	// SIGINT and SIGTERM ask the server to stop, once. The signal handler itself only writes
	// one byte to a pipe (locking the stop signal's mutex inside a handler could deadlock the
	// thread it interrupted); a thread of its own reads the pipe and calls the quit procedure.
	namespace InterruptHandler
	{
		using QuitProcedure = void (*)(void* pUser);

		// Installs the handlers and starts the thread; false when either fails.
		bool Install();
		// Called at most once, at the first SIGINT or SIGTERM after it was set.
		void SetQuitProcedure(QuitProcedure procedure, void* pUser);
		// After this returns the quit procedure is neither running nor called any more, so
		// what it works on may be destroyed.
		void ClearQuitProcedure();
	}
}
