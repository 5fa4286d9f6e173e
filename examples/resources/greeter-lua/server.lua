-- How often everyone is reminded of /time.
local reminderMilliseconds = 5 * 60 * 1000

addEventHandler("OnPlayerJoined", function(event, client)
	message("Hello, " .. client.name .. "! The rules are in rules.txt; /time tells the time.", COLOUR_LIME)
end)

local function showTime(command, parameters, client)
	local text = "Server time: " .. os.date("%H:%M")
	if client then
		messageClient(text, client, COLOUR_YELLOW)
	else
		print(text)
	end
end

-- Command names are shared by all resources: the first one to claim a name keeps it.
if not addCommandHandler("time", showTime) then
	print("/time already belongs to another resource")
end

setInterval(function()
	message("Type /time to see the server's clock.", COLOUR_SKYBLUE)
end, reminderMilliseconds)

print(thisResource.name .. " is greeting players")
