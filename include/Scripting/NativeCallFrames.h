#pragma once

#include <memory>
#include <vector>

#include "Engine/NativeState.h"

namespace Vantor3D
{
	// The native states of the calls a binding has under way, one per nesting level and kept
	// between calls, so a call from script allocates no containers.
	class CNativeCallFrames
	{
	public:
		struct tFrame
		{
			CNativeState state{nullptr, nullptr, nullptr};
		};

		// Holds the frame of one call; it is emptied when the call ends.
		class CScope
		{
		public:
			explicit CScope(CNativeCallFrames& frames) : m_Frames(frames), m_Frame(frames.Enter()) {}
			~CScope() { m_Frames.Leave(m_Frame); }
			CScope(const CScope&) = delete;
			CScope& operator=(const CScope&) = delete;

			// Where the binding adds the call's arguments.
			CNativeArguments& GetArguments() { return m_Frame.state.GetArguments(); }
			// Prepares the state for the call with the arguments added.
			CNativeState& BeginCall(CReflectionRoot* pScripting, CScriptEnvironment* pEnvironment)
			{
				m_Frame.state.Begin(pScripting, pEnvironment);
				return m_Frame.state;
			}

		private:
			CNativeCallFrames& m_Frames;
			tFrame& m_Frame;
		};

	private:
		tFrame& Enter()
		{
			if (m_uiDepth == m_Frames.size())
				m_Frames.push_back(std::make_unique<tFrame>());
			return *m_Frames[m_uiDepth++];
		}
		void Leave(tFrame& frame)
		{
			frame.state.Finish();
			--m_uiDepth;
		}

		std::vector<std::unique_ptr<tFrame>> m_Frames;
		size_t m_uiDepth = 0;
	};
}
