# Scales SOURCE to each of SIZES as DIR/<size>.png, the inputs png2icns takes.
foreach(size IN LISTS SIZES)
  execute_process(COMMAND ${CONVERT} ${SOURCE} -resize ${size}x${size} PNG32:${DIR}/${size}.png
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
