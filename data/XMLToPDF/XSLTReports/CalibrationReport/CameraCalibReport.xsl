<?xml version="1.0" encoding="UTF-8"?>
<!-- The one-board factory camera calibration ("cameraCalibReport.xml"): the
     title block, the cameras' reprojection RMS after the joint adjustment
     against the run's limit, the RMS before it, each camera's residuals over
     its image, then every recorded value. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:lbl="urn:kyr:report-labels" exclude-result-prefixes="lbl">
  <xsl:import href="CalibrationReport.xsl"/>

  <xsl:variable name="report-title" select="lbl:text('IDS_REPORT_FACTORY_SINGLE_TITLE')"/>
  <xsl:variable name="r" select="/Container"/>

  <xsl:template name="rms-row">
    <xsl:param name="label"/>
    <xsl:param name="key"/>
    <xsl:call-template name="summary-row">
      <xsl:with-param name="label" select="$label"/>
      <xsl:with-param name="value" select="$r/Value[@name=$key]"/>
      <xsl:with-param name="unit" select="'px'"/>
      <xsl:with-param name="limit" select="$r/Value[@name='RMSErrorLimit']"/>
      <xsl:with-param name="limit-kind" select="'max'"/>
      <xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_SOLVED')"/>
    </xsl:call-template>
  </xsl:template>

  <xsl:template name="camera-row">
    <xsl:param name="label"/>
    <xsl:param name="key"/>
    <tr>
      <td class="key"><xsl:value-of select="$label"/></td>
      <td class="number"><xsl:call-template name="number"><xsl:with-param name="value" select="$r/Value[@name=concat($key, 'BeforeBundler')]"/><xsl:with-param name="unit" select="'px'"/><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_SOLVED')"/></xsl:call-template></td>
      <td class="number"><xsl:call-template name="number"><xsl:with-param name="value" select="$r/Value[@name=$key]"/><xsl:with-param name="unit" select="'px'"/><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_SOLVED')"/></xsl:call-template></td>
    </tr>
  </xsl:template>

  <xsl:template match="/Container">
    <xsl:call-template name="service-title-block"/>
    <xsl:call-template name="summary-table">
      <xsl:with-param name="rows">
        <xsl:call-template name="rms-row"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_RMS_OVERALL')"/><xsl:with-param name="key" select="'RMSOverall'"/></xsl:call-template>
        <xsl:call-template name="rms-row"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_RMS_COLOR')"/><xsl:with-param name="key" select="'RMSColor'"/></xsl:call-template>
        <xsl:call-template name="rms-row"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_RMS_RIGHT')"/><xsl:with-param name="key" select="'RMSRightIR'"/></xsl:call-template>
        <xsl:call-template name="rms-row"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_RMS_LEFT')"/><xsl:with-param name="key" select="'RMSLeftIR'"/></xsl:call-template>
        <xsl:call-template name="summary-row">
          <xsl:with-param name="label" select="lbl:text('IDS_REPORT_VIEWS')"/>
          <xsl:with-param name="value" select="$r/Value[@name='ShotsTaken']"/>
          <xsl:with-param name="pattern" select="'0'"/>
          <xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_SOLVED')"/>
        </xsl:call-template>
      </xsl:with-param>
    </xsl:call-template>

    <xsl:call-template name="missing-note">
      <xsl:with-param name="items">
        <xsl:if test="not($r/Value[@name='RMSOverall'])">
          <xsl:call-template name="missing-item"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_RMS_OVERALL')"/><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_SOLVED')"/></xsl:call-template>
        </xsl:if>
        <xsl:if test="not($r/Container[@name='ReportPictures'])">
          <xsl:call-template name="missing-item"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_RESIDUALS')"/><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_SOLVED')"/></xsl:call-template>
        </xsl:if>
      </xsl:with-param>
    </xsl:call-template>

    <h2><xsl:value-of select="lbl:text('IDS_REPORT_CAMERAS')"/></h2>
    <table class="detail">
      <tr>
        <th><xsl:value-of select="lbl:text('IDS_REPORT_CAMERA')"/></th>
        <th><xsl:value-of select="lbl:text('IDS_REPORT_BEFORE_BUNDLE')"/></th>
        <th><xsl:value-of select="lbl:text('IDS_REPORT_AFTER_BUNDLE')"/></th>
      </tr>
      <xsl:call-template name="camera-row"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_COLOR_CAMERA')"/><xsl:with-param name="key" select="'RMSColor'"/></xsl:call-template>
      <xsl:call-template name="camera-row"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_RIGHT_CAMERA')"/><xsl:with-param name="key" select="'RMSRightIR'"/></xsl:call-template>
      <xsl:call-template name="camera-row"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_LEFT_CAMERA')"/><xsl:with-param name="key" select="'RMSLeftIR'"/></xsl:call-template>
      <xsl:call-template name="camera-row"><xsl:with-param name="label" select="lbl:text('IDS_REPORT_RMS_OVERALL')"/><xsl:with-param name="key" select="'RMSOverall'"/></xsl:call-template>
    </table>
    <table class="detail">
      <tr><td class="key"><xsl:value-of select="lbl:text('IDS_REPORT_SAVED')"/></td>
        <td><xsl:choose>
          <xsl:when test="$r/Value[@name='CalibrationSavedToCamerasFolder'] = 'true'"><xsl:value-of select="lbl:text('IDS_REPORT_YES')"/></xsl:when>
          <xsl:when test="$r/Value[@name='CalibrationSavedToCamerasFolder']"><xsl:value-of select="lbl:text('IDS_REPORT_NO')"/></xsl:when>
          <xsl:otherwise><xsl:call-template name="missing"><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_SOLVED')"/></xsl:call-template></xsl:otherwise>
        </xsl:choose></td></tr>
      <xsl:for-each select="$r/Value[starts-with(@name, 'CameraNotes')]">
        <!-- CameraNotes0 to 2: the colour, right and left infrared camera. -->
        <xsl:variable name="k" select="substring-after(@name, 'CameraNotes')"/>
        <tr><td class="key"><xsl:value-of select="lbl:text('IDS_REPORT_NOTES')"/><xsl:text>: </xsl:text>
            <xsl:choose>
              <xsl:when test="$k = '0'"><xsl:value-of select="lbl:text('IDS_REPORT_COLOR_CAMERA')"/></xsl:when>
              <xsl:when test="$k = '1'"><xsl:value-of select="lbl:text('IDS_REPORT_RIGHT_CAMERA')"/></xsl:when>
              <xsl:otherwise><xsl:value-of select="lbl:text('IDS_REPORT_LEFT_CAMERA')"/></xsl:otherwise>
            </xsl:choose></td>
          <td><xsl:value-of select="."/></td></tr>
      </xsl:for-each>
    </table>

    <h2><xsl:value-of select="lbl:text('IDS_REPORT_RESIDUALS')"/></h2>
    <p class="caption"><xsl:value-of select="lbl:text('IDS_REPORT_RESIDUAL_CAPTION')"/></p>
    <xsl:call-template name="picture"><xsl:with-param name="key" select="'residuals10'"/><xsl:with-param name="caption" select="lbl:text('IDS_REPORT_COLOR_CAMERA')"/><xsl:with-param name="width" select="'80%'"/><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_SOLVED')"/></xsl:call-template>
    <xsl:call-template name="picture"><xsl:with-param name="key" select="'residuals20'"/><xsl:with-param name="caption" select="lbl:text('IDS_REPORT_RIGHT_CAMERA')"/><xsl:with-param name="width" select="'80%'"/><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_SOLVED')"/></xsl:call-template>
    <xsl:call-template name="picture"><xsl:with-param name="key" select="'residuals21'"/><xsl:with-param name="caption" select="lbl:text('IDS_REPORT_LEFT_CAMERA')"/><xsl:with-param name="width" select="'80%'"/><xsl:with-param name="reason" select="lbl:text('IDS_REPORT_NOT_SOLVED')"/></xsl:call-template>

    <h2><xsl:value-of select="lbl:text('IDS_REPORT_ALL_VALUES')"/></h2>
    <xsl:call-template name="values-table"/>
  </xsl:template>
</xsl:stylesheet>
