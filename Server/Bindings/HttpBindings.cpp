/*
 * Registers httpGet, which turns a script call into a request handed to the HTTP manager stored as
 * the native's user data. The request subclass holds strong references to the script's data and
 * completion functions, so both live as long as the request does. The manager feeds body pieces to
 * Write, which calls the data function and clamps its answer, and at the end calls OnCompleted,
 * which passes the result and response codes to the completion function. Each request is tagged
 * with the calling resource as its owner.
 */
#include "HttpBindings.h"

#include <cmath>

#include "Engine/Argument.h"
#include "Engine/Context.h"
#include "Engine/Function.h"
#include "Engine/NativeState.h"
#include "Engine/Reflection.h"
#include "Network/HTTPMgr.h"
#include "Scripting/ScriptingVM.h"

namespace Vantor3D
{
	namespace
	{
		// A request whose body and outcome go to two script functions.
		class CHTTPRequestScript : public CHTTPRequest
		{
		public:
			CHTTPRequestScript(const void* pOwner, CFunction* pData, CFunction* pCompleted)
				: CHTTPRequest(pOwner), m_pData(pData), m_pCompleted(pCompleted)
			{
			}

			// A number returned by the callback is the count taken; anything else takes all.
			int64_t Write(const uint8_t* data, size_t size) override
			{
				CArgumentArray arguments(1);
				arguments.AddBytes(data, size);
				CReturnValue results;
				// Every case that is not a usable number takes the whole piece. With size 100: a
				// returned 40 takes 40; 250 or a string takes 100; -1 or NaN takes 0; and a failed
				// call also takes 100.
				int64_t taken = static_cast<int64_t>(size);
				double count = 0.0;
				if (m_pData->Call(arguments, &results) && results.GetCount() > 0 && results.Get(0)->IsNumber() &&
					results.Get(0)->ToNumber(count))
				{
					// Whatever the script says, the manager takes between nothing and all.
					if (std::isnan(count) || count < 0.0)
						taken = 0;
					else if (count < static_cast<double>(size))
						taken = static_cast<int64_t>(count);
				}
				return taken;
			}

			void OnCompleted(int32_t result, int32_t response) override
			{
				CArgumentArray arguments(2);
				arguments.AddNumber(result);
				arguments.AddNumber(response);
				m_pCompleted->Call(arguments, nullptr);
			}

		private:
			Strong<CFunction> m_pData;
			Strong<CFunction> m_pCompleted;
		};

		// httpGet(url, postData, onData, onCompleted): true when the request started.
		bool HttpGet(CNativeState* pState, int, void* pUser)
		{
			size_t urlLength = 0;
			size_t postLength = 0;
			const char* url = pState->CheckString(0, &urlLength);
			// Each check runs only if the one before it succeeded, so the first bad argument is
			// the one reported and the native returns false with no result.
			const char* postData = url ? pState->CheckString(1, &postLength) : nullptr;
			CFunction* pData = postData ? pState->CheckFunction(2) : nullptr;
			CFunction* pCompleted = pData ? pState->CheckFunction(3) : nullptr;
			if (!pCompleted)
				return false;
			// The owner is the calling resource, so the manager can match requests to the resource
			// that made them.
			auto pRequest = std::make_unique<CHTTPRequestScript>(GetCallingResource(pState), pData, pCompleted);
			bool started = static_cast<CHTTPMgr*>(pUser)->Start(std::move(pRequest), std::string(url, urlLength),
				std::string(postData, postLength), GetContext()->GetUserAgent());
			// A request the manager refused still returns true, with false as the result, which
			// sets it apart from bad arguments.
			pState->m_RVal.AddBoolean(started);
			return true;
		}
	}

	void RegisterHttpBindings(ReflectedNamespace& global, CHTTPMgr& manager)
	{
		global.RegisterFunction("httpGet", "sscc", HttpGet, &manager);
	}
}
