#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BotClient.h"

namespace Vantor3D
{
	// Many bots in one process, serviced one after the other from the calling thread.
	class CBotGroup
	{
	public:
		// Bots service their transports about this often while the group waits.
		static constexpr std::chrono::milliseconds kServiceInterval{1};

		CBotClient& Add(std::string name);
		size_t GetCount() const { return m_Bots.size(); }
		CBotClient& operator[](size_t index) { return *m_Bots[index]; }

		// Services every bot once.
		void Update();
		// Services the bots until done() holds or the time is up; returns done().
		bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
		// Services the bots for the whole time.
		void RunFor(std::chrono::milliseconds duration);

		bool AllInState(CBotClient::eState state) const;

	private:
		std::vector<std::unique_ptr<CBotClient>> m_Bots;
	};
}
