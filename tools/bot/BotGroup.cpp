/*
 * Owns its bots through unique pointers and services them in turn from the calling thread. Each
 * wait loop runs one Update pass, tests its condition, then sleeps for the service interval.
 */
#include "BotGroup.h"

#include <algorithm>
#include <thread>

namespace Vantor3D
{
	CBotClient& CBotGroup::Add(std::string name)
	{
		// Each bot has its own heap allocation, so references returned here stay valid as the
		// vector grows.
		return *m_Bots.emplace_back(std::make_unique<CBotClient>(std::move(name)));
	}

	void CBotGroup::Update()
	{
		for (auto& pBot : m_Bots)
			pBot->Update();
	}

	bool CBotGroup::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
	{
		auto deadline = std::chrono::steady_clock::now() + timeout;
		for (;;)
		{
			Update();
			// done() is tested after a full pass and before the deadline check, so even a zero
			// timeout services the bots once, and a condition met on the last pass still returns
			// true.
			if (done())
				return true;
			if (std::chrono::steady_clock::now() >= deadline)
				return false;
			std::this_thread::sleep_for(kServiceInterval);
		}
	}

	void CBotGroup::RunFor(std::chrono::milliseconds duration)
	{
		RunUntil([] { return false; }, duration);
	}

	bool CBotGroup::AllInState(CBotClient::eState state) const
	{
		return std::all_of(m_Bots.begin(), m_Bots.end(), [state](const auto& pBot) { return pBot->GetState() == state; });
	}
}
