// The handlers of one network event share the values decoded from it.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Argument.h"
#include "Multiplayer/NetworkHandlers.h"

using namespace Vantor3D;

namespace
{
	// A script function that notes which values it was called with.
	class CValueRecorder : public CFunction
	{
	public:
		bool Call(const CArgumentArray& arguments, CReturnValue*) override
		{
			m_Seen.clear();
			for (size_t i = 0; i < arguments.GetCount(); ++i)
				m_Seen.push_back(arguments.Get(i));
			return true;
		}

		std::vector<const CArgument*> m_Seen;
	};
}

// A large event reaches every handler without a copy per handler: the values are the decoded
// ones, with or without the sending client in front.
TEST(NetworkHandlers, EveryHandlerReceivesTheDecodedValuesThemselves)
{
	for (bool passClient : {false, true})
	{
		CNetworkHandlers handlers;
		handlers.SetPassClient(passClient);
		auto pFirst = Strong<CValueRecorder>::Adopt(new CValueRecorder);
		auto pSecond = Strong<CValueRecorder>::Adopt(new CValueRecorder);
		handlers.AddScriptHandler("event", nullptr, pFirst);
		handlers.AddScriptHandler("event", nullptr, pSecond);
		CArgumentArray arguments;
		arguments.AddString("payload");
		arguments.AddNumber(7);
		ASSERT_TRUE(handlers.Dispatch(nullptr, "event", arguments));
		const size_t skipped = passClient ? 1 : 0;
		for (const CValueRecorder* pRecorder : {pFirst.Get(), pSecond.Get()})
		{
			ASSERT_EQ(pRecorder->m_Seen.size(), skipped + 2) << passClient;
			EXPECT_EQ(pRecorder->m_Seen[skipped], arguments.Get(0)) << passClient;
			EXPECT_EQ(pRecorder->m_Seen[skipped + 1], arguments.Get(1)) << passClient;
		}
		handlers.RemoveHandlers(static_cast<CResource*>(nullptr));
	}
}
